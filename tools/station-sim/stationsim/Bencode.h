#pragma once
// Just enough of the torrent file format to name and size an uploaded task.
#include <cstdint>
#include <string>

namespace stationsim {

struct TorrentInfo {
    std::string name; // info "name"
    int64_t totalBytes = 0; // info "length", or the sum of the "files" lengths
    std::string infoBytes; // the bencoded info dictionary, unchanged (identifies the torrent)
};

// Parses a torrent file. False when the bytes are not a bencoded dictionary
// with an "info" dictionary that carries a non-empty name.
bool ParseTorrent(const std::string& bytes, TorrentInfo& info);

} // namespace stationsim
