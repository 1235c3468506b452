#pragma once

class QApplication;

// The program's look: its fonts ("Noto Sans", then "DejaVu Sans") and the style sheet ":/qss/app.qss".
// False when the style sheet resource cannot be read (the program then runs unstyled).
bool ApplyApplicationStyle(QApplication& app);

inline constexpr const char* kAppStyleSheetPath = ":/qss/app.qss";
// The same font families as a style-sheet font list.
inline constexpr const char* kAppFontFamiliesCss = "\"Noto Sans\", \"DejaVu Sans\"";
