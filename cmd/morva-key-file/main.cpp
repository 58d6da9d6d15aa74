// morva-key-file: writes the access key of the ECR port to a file only SYSTEM and the
// Administrators may read. Run by the Windows installer for its KEY property; the key comes
// on the command line because an installer's action has no other way to hand it over.
//
//   morva-key-file FILE KEY

#include "front/key_text.hpp"
#include "platform/secret_file.hpp"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: morva-key-file FILE KEY\n";
        return 2;
    }
    const std::filesystem::path file = argv[1];
    // The bridge would refuse the key at start: better the installation fails now.
    const auto read = morva::front::keyFromText(argv[2]);
    if (!read.problem.empty()) {
        std::cerr << "morva-key-file: KEY: " << read.problem << "\n";
        return 1;
    }
    if (auto ec = morva::platform::writeSecretFile(file, read.key + "\r\n")) {
        std::cerr << "morva-key-file: " << file.string() << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
