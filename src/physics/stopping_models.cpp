#include "physics/stopping_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/species_defaults.h"
#include "support/physical_constants.h"

const ModelEntry StoppingMenu[kStoppingMenuSize] = {
    {"None", "No stopping", NoStopping, nullptr},
    {"ZBL", "BK stopping", BKStopping, nullptr},
    {"Our", "Our model", OurStopping, nullptr},
    {"?", "This help", NoStopping, nullptr},
};

const ModelEntry IonizationMenu[kIonizationMenuSize] = {
    {"ZBL", "ZBL ionization", nullptr, ZBLIonization},
    {"BK", "BK  ionization", nullptr, BKIonization},
    {"CGJ", "CGJ ionization", nullptr, CGJIonization},
    {"MP", "MP  ionization", nullptr, MPIonization},
};

int FindModel(const ModelEntry* menu, int size, const char* key) {
  for (int i = 0; i < size; ++i)
    if (std::strcmp(menu[i].Key, key) == 0) return i;
  return -1;
}

double SelectedStopping(SelectedModels models, double v, double Z1, double rs, double layerRS0) {
  return StoppingMenu[models.StoppingModelIndex].Stopping(
      v, Z1, rs, layerRS0, IonizationMenu[models.IonizationModelIndex].Ionization);
}

double NoStopping(double, double, double, double, IonizationFunction) { return 0.0; }

namespace {
constexpr double kFermiSpeedTimesRs = 1.919158292678;  // vF * rs = (9 pi / 4)^(1/3) [a.u.]
constexpr double kEnergyUnit = phys::kHartreePerBohr;  // Hartree / bohr [eV/Angstrom]

double Clamp0(double q) { return q < 0.0 ? 0.0 : q; }
}  // namespace

double ProtonStopping(double v, double rs) {
  const double vF = kFermiSpeedTimesRs / rs;
  const double c = 0.1658591099016 * rs;
  const double L = std::log((1.0 + 2.0 * c / 3.0) / c) - (1.0 - c / 3.0) / (1.0 + 2.0 * c / 3.0);
  // 0.06329113924050632 = 1/15.8; 0.21220659076148535 = 2/(3 pi) with pi = 3.141592654.
  const double slow = 1.644 * std::exp(-(rs - 2.197) * (rs - 2.197) * 0.06329113924050632) *
                      0.21220659076148535 * vF * L / ((1.0 - c / 3.0) * (1.0 - c / 3.0));
  const double wp = std::sqrt(3.0 / (rs * rs * rs));  // plasma frequency [a.u.]
  double S = slow;
  if (v >= std::sqrt(2.718281828 * wp / 2.0)) {
    const double fast = std::log(2.0 * v * v / wp) * wp * wp * vF / (v * v * v);
    S = std::min(slow, fast);
  }
  return S * kEnergyUnit * v / vF;
}

double EffectiveChargeFraction(double v, double Z1, double vF, double rsScreen,
                               IonizationFunction ionization) {
  double vr;  // mean relative speed of ion and electrons
  if (v > vF) {
    vr = v * (1.0 + 0.2 * (vF / v) * (vF / v));
  } else {
    const double u = v / vF;
    vr = 0.75 * vF * (1.0 + (2.0 / 3.0) * u * u - (1.0 / 15.0) * u * u * u * u);
  }
  const double y = vr / std::pow(Z1, 0.6666666);
  const double q = ionization(y);
  const double lambda = 0.4801 * std::pow(1.0 - q, 0.666666) /
                        (std::pow(Z1, 0.333333) * (1.0 - 0.143 * (1.0 - q)));
  const double x = 4.0 * lambda / rsScreen;
  return q + 0.5 * (1.0 - q) * std::log(1.0 + x * x);
}

double BKStopping(double v, double Z1, double rs, double, IonizationFunction ionization) {
  const double R = ProtonStopping(v, rs);
  if (Z1 < 2.0) return R;
  const double gamma = EffectiveChargeFraction(v, Z1, kFermiSpeedTimesRs / rs, rs, ionization);
  return R * (Z1 * gamma) * (Z1 * gamma);
}

double OurStopping(double v, double Z1, double rs, double layerRS0,
                   IonizationFunction ionization) {
  const double R = ProtonStopping(v, rs);
  if (Z1 < 2.0) return R;
  const double rs0 = ReferenceRadius(Z1, layerRS0);
  const double gamma = EffectiveChargeFraction(v, Z1, kFermiSpeedTimesRs / rs0, rs0, ionization);
  return R * (Z1 * gamma) * (Z1 * gamma);
}

double ReferenceRadius(double Z1, double layerRS0) {
  return layerRS0 > 0.0 ? layerRS0 : DefaultRS0(static_cast<int>(Z1));
}

double ZBLIonization(double y) {
  return Clamp0(1.0 - std::exp(0.803 * std::pow(y, 0.3) - 1.3167 * std::pow(y, 0.6) -
                               0.38157 * y - 0.008983 * y * y));
}
double BKIonization(double y) { return Clamp0(1.0 - std::exp(-0.95 * (y - 0.07))); }
double CGJIonization(double y) { return Clamp0(1.0 - std::exp(-0.92 * y)); }
double MPIonization(double y) {
  return Clamp0(y < 0.6 ? 1.1111111 * y * y : 1.0 - std::exp(-2.0 * (y - 0.3483)));
}
