#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "sysfile.h"

namespace wavetool {

bool makeTempDir(std::string& tmpl) {
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;
    tmpl = buf.data();
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void binaryStdio() {}

}  // namespace wavetool
