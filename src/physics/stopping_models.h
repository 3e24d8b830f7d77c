#pragma once
// Electronic stopping models S(v, Z1, rs) [eV/Angstrom] of an ion of atomic number Z1 moving at
// speed v [atomic units] through a free-electron gas of one-electron radius rs [bohr], the
// ionization models q(y) they use for the ion's effective charge, and the two model menus.
//
// Proton stopping in the electron gas after the low- and high-velocity limits of Lindhard and
// Winther; effective charge after Brandt and Kitagawa, Phys. Rev. B 25 (1982) 5631.

// layerRS0: the RS0 [bohr] the input gives the layer the ion is in, 0 when it gives none;
// ionization: the ionization model that gives the ion's effective charge.
using IonizationFunction = double (*)(double y);
using StoppingFunction = double (*)(double v, double Z1, double rs, double layerRS0,
                                    IonizationFunction ionization);

// One row of a model menu: key, description and the model function.
struct ModelEntry {
  char Key[10];
  char Description[82];
  StoppingFunction Stopping;
  IonizationFunction Ionization;
};

constexpr int kStoppingMenuSize = 4;
constexpr int kIonizationMenuSize = 4;
extern const ModelEntry StoppingMenu[kStoppingMenuSize];      // None, ZBL, Our, ?
extern const ModelEntry IonizationMenu[kIonizationMenuSize];  // ZBL, BK, CGJ, MP

// The models a run selects from the two menus (the run set-up sets them from the Stopping[ and
// Ionization[ keys): the stopping model, and the ionization model its effective charge takes.
struct SelectedModels {
  int StoppingModelIndex = 2;    // row of StoppingMenu, default "Our"
  int IonizationModelIndex = 0;  // row of IonizationMenu, default "ZBL"
};

// The selected stopping model with the selected ionization model. (The models pass by value: the
// non-local loss's sample loops keep them in a register.)
double SelectedStopping(SelectedModels models, double v, double Z1, double rs, double layerRS0);

// Index of the row whose key equals `key` exactly, or -1.
int FindModel(const ModelEntry* menu, int size, const char* key);

double NoStopping(double v, double Z1, double rs, double layerRS0, IonizationFunction ionization);
// Brandt-Kitagawa: the effective charge at the local radius rs (layerRS0 is not read).
double BKStopping(double v, double Z1, double rs, double layerRS0, IonizationFunction ionization);
// As BKStopping, with the effective charge taken at the reference radius
// ReferenceRadius(Z1, layerRS0).
double OurStopping(double v, double Z1, double rs, double layerRS0, IonizationFunction ionization);
// Reference one-electron radius RS0 [bohr] of an ion of atomic number Z1 in a layer: the layer's
// RS0 when the input gives one (layerRS0 > 0), otherwise the element's default (DefaultRS0).
double ReferenceRadius(double Z1, double layerRS0);

double ZBLIonization(double y);
double BKIonization(double y);
double CGJIonization(double y);
double MPIonization(double y);

// Stopping of a proton [eV/Angstrom] (BKStopping for Z1 < 2).
double ProtonStopping(double v, double rs);
// Effective charge fraction gamma of an ion Z1 at speed v, with Fermi speed vF [a.u.] and
// screening radius rsScreen [bohr], its ionization degree from `ionization`.
double EffectiveChargeFraction(double v, double Z1, double vF, double rsScreen,
                               IonizationFunction ionization);
