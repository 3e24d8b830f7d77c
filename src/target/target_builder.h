#pragma once
// Target construction: one Crystal per layer, the front and back surfaces of the layer stack,
// the layers' 3D electron density tables, and the lookup of the layer at a given depth.

#include <string>

#include "input/target_description.h"
#include "physics/electron_density.h"
#include "support/error.h"
#include "support/list.h"
#include "support/message_streams.h"
#include "support/physical_constants.h"
#include "target/crystal.h"

// Run values the builder hands to every crystal.
struct TargetSettings {
  double BlockSize = 1.5;              // block size N (1.5 after the set-up step)
  double InteractionRadius = 2.7155;   // [Angstrom]
  double GhiLimit =
      0.1 + phys::kRoundOff;           // flight length without partners, as adjusted [Angstrom]
  double SimultaneousDistance = 0.5;   // forward window of simultaneous partners [Angstrom]
  int DefaultBasisSpecies = 1;         // species of the diamond basis of a layer without atoms
};

// Builds the target of the species `atoms`: appends a default layer when `layers` is empty and
// gives every layer without basis atoms the diamond basis of the settings' DefaultBasisSpecies,
// checks every layer, builds one Crystal per layer into `crystals` (cleared first), sets the
// front surface (smallest XMin) and back surface (largest XMax), and gives every crystal its 3D
// electron density table: created when the layer asks for it (EDTCreate), otherwise, when
// `tablesWanted`, read or created by superposition when missing (what it reads and makes said
// on `messages`). With `verbose` it reports each layer with its cell volume, mean atomic radius
// and density on messages.Out, writes "Layer_NN.xyz" (in the target axes of the crystal
// `frame`), and reports the surfaces there. Returns the error that stops it:
// layers the tables have no room for (found before any work), a layer with more basis atoms
// than a crystal holds, or a density table that cannot be read, made or saved (found as that
// layer is built, after the layers before it).
MaybeError BuildTarget(const TargetSettings& settings, const List<Atom>& atoms,
                       List<Layer>& layers, const Matrix3& frame, bool tablesWanted, bool verbose,
                       const MessageStreams& messages, List<Crystal>& crystals,
                       double& frontSurface, double& backSurface);

// What the master checks before it starts any slave, which would otherwise fail one by one in
// their set-up: for every layer of a target BuildTarget has built whose 3D electron density
// table is to be made (EDTCreate, or no usable "<name>.lit" nor text "<name>" under EDTDIR),
// the free-atom density file "N<Z>.den" of each of its species must be under EDTDIR (status
// 300, naming the file and the variable) and EDTDIR must be writable (status 301).
MaybeError CheckDensitySources(const List<Atom>& atoms, const List<Layer>& layers);

// Name of a layer's 3D electron density table: EDTFile without the trailing character the input
// reader leaves, or, when EDTFile is empty, "EDT_" followed by the names (in `atoms`) of the
// basis species with their reduced counts (EDT_Si, EDT_GaAs, EDT_SiO2).
std::string DensityTableName(const Layer& layer, const List<Atom>& atoms);

// Layer at a depth: the first layer, walking `layers` and `crystals` together from the start,
// with XMin < depth < XMax (strict bounds). index is 0-based, or -1 (null pointers) when no
// layer holds the depth.
struct LayerAtDepth {
  int index = -1;
  const Layer* layer = nullptr;
  const Crystal* crystal = nullptr;
};
LayerAtDepth FindLayerAt(double depth, const List<Layer>& layers, const List<Crystal>& crystals);
