#pragma once

// Marks the support UI library's exported interface.
#define HELMVIEW_API __attribute__((visibility("default")))
