#pragma once

// The desktop program's start-up and shutdown sequence.
#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The language the installer recorded in the registry file, or an empty text.
QString ReadInstallerLanguage();

// Process-wide Qt message handler: debug, warning and critical messages go to the UI log (info ones
// do not); a fatal one is logged as an error and captured as a crash-report event before Qt aborts.
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The whole life of the program: start-up in its fixed order, the event loop, shutdown.
int RunProgram(int argc, char** argv);
