#pragma once

#include <string>

namespace tarv::net {
struct Pacing;
}

namespace tarv::platform {

// What the settings file gives the core (UTF-8). Read once at start, never written.
struct Settings {
    std::string driveBase = "https://pan.baidu.com";  // scheme://host[:port], no trailing slash
    std::string driveProtocol = "classic";            // how the drive is spoken to: classic or current
    std::string shareUserAgent;  // the current protocol's share-page agent; empty: built in
    std::string searchBase;
    std::string searchCookies;
    std::string updateBase;
    std::string publisherKey;  // Ed25519 public key, base64
    std::string manualDownload;
    std::string authorCredit;
    std::string forumCaption;
    std::string forumUrl;
    std::string productUrl;
    std::string authorUk;
    std::string donationWechat;
    std::string donationAlipay;
    std::string caFile;
    // [network] proxy: empty for the environment's proxy variables, "none" for none, or
    // the proxy's address (http://user:pass@host:port, socks5h://host:port …).
    std::string proxy;
    // [transfer]: the pacing and retries of the transfer run, and of the fetch's pages.
    int transferIntervalMs = 0;     // least time between two requests of a run; 0: no bound
    int transferBurst = 1;          // requests that may go at once after a quiet stretch
    bool transferAdaptive = false;  // slow down when the drive says too fast
    int transferRetries = 2;        // further tries after a transient failure
    // Each row's files go into a subfolder of the save folder named by the row's number, so
    // same-named files of different shares do not meet.
    bool transferFolderPerLink = false;
    // [session] keep: the list, the last run and the input boxes are kept between starts.
    bool keepSession = true;
    // The current protocol's ondup on a transfer: empty (the default) sends none, so the
    // drive says a name exists; "newcopy" or "overwrite" ask for a copy or a replacement.
    std::string transferOndup;
    // [log] file: where every exchange is written as one line; empty for nowhere.
    std::string logFile;
};

// The pacing [transfer] asks of the transfer run and of the fetch's pages, each value held to
// its least (no interval bound, one request at a time).
net::Pacing pacingOf(const Settings& settings);

// "pan.baidu.com" or "127.0.0.1:8080": the host (and port) of a base address.
std::string hostOf(const std::string& base);

}  // namespace tarv::platform
