// Loading and saving the window's settings.
#include "F_QuendalRemote.h"

void TF_Quendal::LoadSettings() {}

void TF_Quendal::SaveSettings() {}
