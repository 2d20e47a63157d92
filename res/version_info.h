#pragma once

namespace lumbox {

// The version block: version 1.0.0.1 and its strings, UTF-8.
struct VersionInfo {
    int fileVersion[4];
    int productVersion[4];
    const char* companyName;
    const char* fileDescription;
    const char* fileVersionText;
    const char* internalName;
    const char* legalCopyright;
    const char* legalTrademarks;
    const char* originalFilename;
    const char* productName;
    const char* productVersionText;
};

extern const VersionInfo g_versionInfo;

}  // namespace lumbox
