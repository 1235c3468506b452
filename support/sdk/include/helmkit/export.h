#pragma once

// Marks the support library's exported interface; everything else stays hidden.
#define HELMKIT_API __attribute__((visibility("default")))
