// The files group: the generated verbs of the files row plus upload and download.
#pragma once

#include <memory>

#include "cli/command.h"

namespace corvane::cmd {

/// `files` with list, get, update and delete, then upload and download.
std::unique_ptr<cli::Command> newFilesCmd();

/// "upload <path>": sends a local file as multipart form data (POST /files), attached to the
/// Space and Case of --space-id and --case-id when they are given, and prints the reply.
std::unique_ptr<cli::Command> newFilesUploadCmd();

/// "download <id>": looks up the file's download_url (GET /files/<id>) and streams its bytes
/// to standard output, or into the --out file followed by a {"id","path","status"} document.
std::unique_ptr<cli::Command> newFilesDownloadCmd();

}  // namespace corvane::cmd
