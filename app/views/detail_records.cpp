/*
 * Registers the detail record types with Qt's meta-type system under the names that queued
 * connections look up.
 */
#include "views/detail_records.h"

void registerDetailMetaTypes() {
    qRegisterMetaType<DP::DpuiGroupItemView>("DP::DpuiGroupItemView");
    qRegisterMetaType<GroupItems>("GroupItems");
    qRegisterMetaType<QList<GroupItems>>("QList<GroupItems>");
    qRegisterMetaType<DetailGroupBlock>("DetailGroupBlock");
    qRegisterMetaType<DetailDisplayState>("DetailDisplayState");
}
