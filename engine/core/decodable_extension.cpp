/*
 * Answers false for a null extension; otherwise defers to FileCategoryService::IsDecodable.
 */
#include "deruravad/decodable_extension.h"

#include "core/file_category_service.h"

extern "C" bool DP_IsDecodableExtension(const char* utf8Extension) {
    return utf8Extension && DP::FileCategoryService::IsDecodable(utf8Extension);
}
