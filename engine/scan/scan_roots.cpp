#include "scan/scan_roots.h"

#include <algorithm>

namespace DP {

std::vector<std::string> SplitRootList(const std::string& rootList) {
    std::vector<std::string> roots;
    std::size_t start = 0;
    while (start <= rootList.size()) {
        const std::size_t end = std::min(rootList.find(';', start), rootList.size());
        if (end > start)
            roots.push_back(rootList.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

}  // namespace DP
