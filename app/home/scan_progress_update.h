#pragma once

// One engine progress report copied for the GUI thread.
#include <QMetaType>
#include <QString>
#include <array>
#include <cstdint>

struct ScanProgressUpdate {
    QString phase;  // the engine's phase key; empty when it gave none
    quint64 done = 0;
    quint64 total = 0;
    int32_t percent = -1;        // negative when not given
    double percentExact = -1.0;  // negative when not given
    QString message;
    // The engine's summary counters 3 to 7, in that order.
    std::array<quint64, 5> counters{};

    quint64 counter(int engineIndex) const { return counters[static_cast<size_t>(engineIndex - 3)]; }
};

Q_DECLARE_METATYPE(ScanProgressUpdate)
