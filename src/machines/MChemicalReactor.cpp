#include "machines/MChemicalReactor.h"

void MChemicalReactor::initRecipies() { }
