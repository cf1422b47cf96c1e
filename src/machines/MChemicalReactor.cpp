#include "machines/MChemicalReactor.h"

namespace quarrytide {

void MChemicalReactor::initRecipies() { }

}  // namespace quarrytide
