#pragma once

// Screens of a delete: the confirmations, the trash risk question, the progress after failures, the outcome
// of a refused delete and the question about an interrupted delete.

#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> deleteConfirm();
std::unique_ptr<QWidget> deleteConfirmNoCopyLeft();
std::unique_ptr<QWidget> deleteRiskBox();
std::unique_ptr<QWidget> deleteProgressFailed();
std::unique_ptr<QWidget> deleteOutcomeRefused();
std::unique_ptr<QWidget> interruptedDelete();
