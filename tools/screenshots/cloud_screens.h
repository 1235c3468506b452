#pragma once

// Screens of the cloud accounts: the home page during a sign-in and with the account popup, the folder
// picker and the sign-in renewal, all on a demonstration backend.

#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> homeCloud(bool signingIn);
std::unique_ptr<QWidget> cloudFolderDialog();
std::unique_ptr<QWidget> reauthDialog(bool failed);
