#include "net/network.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <curl/curl.h>

#include "net/request_scope.h"
#include "net/web_request.h"

namespace tarv::net {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's CA certificates followed by those of caFile (PEM), as one bundle: trusting a
// test CA must not stop the real hosts from verifying. Empty when caFile is empty or cannot
// be read.
std::string caBundleWith(const std::string& caFile) {
    const std::string extra = caFile.empty() ? std::string() : readFile(caFile);
    if (extra.empty()) return {};
    initCurlLibrary();
    std::string systemFile = "/etc/ssl/certs/ca-certificates.crt";
    if (CURL* probe = curl_easy_init()) {
        char* defaultFile = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultFile) == CURLE_OK && defaultFile)
            systemFile = defaultFile;
        curl_easy_cleanup(probe);
    }
    std::string bundle = readFile(systemFile);
    if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
    return bundle + extra;
}

// The joined bundle written to a file of its own; its path, or empty when it could not be.
std::string writeBundle(const std::string& bundle) {
    if (bundle.empty()) return {};
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    std::string name = (folder / "tarvororav-ca-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    const bool written = ::write(fd, bundle.data(), bundle.size()) == static_cast<ssize_t>(bundle.size());
    ::close(fd);
    if (written) return name;
    std::remove(name.c_str());
    return {};
}

}  // namespace

Network::Network(NetworkSettings settings)
    : settings_(std::move(settings)), bundleFile_(writeBundle(caBundleWith(settings_.caFile))) {}

Network::~Network() {
    if (!bundleFile_.empty()) std::remove(bundleFile_.c_str());
}

const Network& Network::defaults() {
    // Holds nothing that changes: a request without a network of its own reads it as is.
    static const Network network;
    return network;
}

const Network& networkFor(const Network* given) {
    if (given) return *given;
    if (const Network* scoped = currentRequestNetwork()) return *scoped;
    return Network::defaults();
}

}  // namespace tarv::net
