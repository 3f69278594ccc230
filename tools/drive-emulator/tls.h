#pragma once

#include <string>

namespace tarv::emulator::detail {

struct TlsMaterial {
    std::string caPem, certPem, keyPem;
};

// A fresh CA and a certificate for 127.0.0.1/localhost signed by it; throws on failure.
TlsMaterial makeTlsMaterial();

}  // namespace tarv::emulator::detail
