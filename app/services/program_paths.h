#pragma once

// Where the running program keeps its UI log and its result database; both follow the data folder
// when it moves.
#include <QString>
#include <filesystem>

// Opens (or re-opens) the UI log as "<dir>/logs/mainui_<date>.log" at the level of the embedded
// "logging" configuration (default "debug").
void OpenProgramUiLog(const std::filesystem::path& appDataDir);

// The result database the program and the engine's database and cloud services use from now on.
void UseResultDatabase(const QString& path);
QString CurrentResultDatabase();
