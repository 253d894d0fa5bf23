// The host files that hueview's outputs (the PNGs, the report, a saved
// colour table) never replace: those a mode views or names, the files the
// command it reviews reads, and the disk images of HUESHIFT_DRIVES, known
// by their identity so that another spelling of a name, or a link, is
// caught as well (image_file.h).
#pragma once

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/file_query.h"
#include "view/host/image_file.h"

namespace hueshift::view {

// Adds to `keep` the host files that `names` reach: each as a host path,
// and as a DOS path on `drives` (the mapped drives, null for none) where
// those answer a FileQuery (a file in a disk image by the image's own
// identity).
void keep_named_files(const std::vector<std::string>& names, dos::Dos* drives,
                      std::vector<FileIdentity>& keep);

// Adds to `keep` the host file behind each identity of `files` (a file in
// a disk image: the image).
void keep_identified_files(const std::vector<dos::FileIdentity>& files,
                           std::vector<FileIdentity>& keep);

// Adds to `keep` the host paths that HUESHIFT_DRIVES maps: its disk images.
// A mapping that does not parse adds nothing (the drives refuse it).
void keep_mapped_images(std::vector<FileIdentity>& keep);

}  // namespace hueshift::view
