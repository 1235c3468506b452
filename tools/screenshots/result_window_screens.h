#pragma once

#include <vector>

#include "screens.h"

// The result window's workspace, overview and empty page, the rule dialog and the progress dialog.
std::vector<Screen> resultWindowScreens();
