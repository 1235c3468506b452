#pragma once

// The contents of the home page's two scan cards, in the current language.
#include "home/scan_card_widget.h"

namespace HomeCards {

ScanCardConfig localConfig();
ScanCardConfig cloudConfig();
// The cloud card's button text when no sign-in runs.
QString cloudButtonText();
// The cloud card's account chooser: its placeholder and its add-button text.
QString cloudPlaceholderText();
QString cloudAddButtonText();

}  // namespace HomeCards
