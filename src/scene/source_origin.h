// Where in its scene file an object was made: its directive and its material's definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// A line and a column of a scene file, both from 1; 0 where the place is not known.
struct SourcePlace {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool known() const { return line > 0; }
};

/// Recorded by the reader for each directive that makes an object (one per mesh, which its
/// faces share). While the file is read the places are byte offsets into its text; the reader
/// turns them into lines and columns once the whole text has been read.
struct SourceOrigin {
    static constexpr std::size_t NoOffset = SIZE_MAX;

    /// The directive's word, as the file writes it: "sphere", "box", "square", "cylinder",
    /// "cone", "trimesh" or "polymesh"; null for an object no directive made.
    const char* keyword = nullptr;
    /// The byte offset of the directive's word and of its inline material's definition.
    std::size_t offset = NoOffset;
    std::size_t materialOffset = NoOffset;
    /// The same two places in lines and columns.
    SourcePlace place;
    SourcePlace materialPlace;
    /// The name of the material the directive named; null for an inline or default one. While
    /// the file is read it is the reader's own copy of the name, afterwards the scene's.
    const std::string* materialName = nullptr;
};
