// The texts of the files whose paths standard input gives, one a line, for the benchmarks that
// run the engine over a store's files.
#pragma once

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> textsNamedOnStandardInput() {
    std::vector<std::string> texts;
    for (std::string path; std::getline(std::cin, path);) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}
