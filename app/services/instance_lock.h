#pragma once

// One program per data folder does the start-up clean-ups: the first to lock "instance.lock" in the
// data folder is the primary instance until it exits (the lock goes with the process).
#include <QString>

// Takes the lock for the life of the process; returns whether this process is the primary instance.
bool AcquireInstanceLock(const QString& dataDir);

// False only after AcquireInstanceLock found another running program holding the lock.
bool IsPrimaryInstance();
