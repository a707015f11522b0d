// The configuration directory of a sandboxed corvane: writing instance and root files the way
// the program lays them out, reading them back, and snapshots to prove nothing changed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "support/run.h"

namespace corvane::test {

/// The bytes of an instance file as the program writes it (four lines, escaped by the JSON
/// writer's rules for the plain ASCII values that tests use).
std::string InstanceFileText(std::string_view api_key, std::string_view base_url);
/// The bytes of the root file naming `current` (three lines).
std::string RootFileText(std::string_view current);

/// The configuration directory of `sandbox`: XDG_CONFIG_HOME/corvane.
std::string ConfigDir(const Sandbox& sandbox);

/// Writes the instance file of `name` (directory created 0700 when missing, file 0600).
void WriteInstance(const Sandbox& sandbox, std::string_view name, std::string_view api_key,
                   std::string_view base_url);
/// Writes the root file naming `current`.
void WriteRoot(const Sandbox& sandbox, std::string_view current);
/// Writes `content` to the file `name` of the configuration directory (created when missing).
void WriteConfigFile(const Sandbox& sandbox, std::string_view name, std::string_view content);

/// The content of the file `name` in the configuration directory; "<missing>" when absent.
std::string ReadConfigFile(const Sandbox& sandbox, std::string_view name);

/// Every entry below `dir` (its relative path) with its permission bits and, for files, its
/// content; empty when `dir` does not exist. Equal snapshots mean nothing changed.
std::map<std::string, std::string> SnapshotDir(const std::string& dir);

/// The message of the error envelope in `err`, or a note saying what came instead.
std::string EnvelopeMessage(std::string_view err);

}  // namespace corvane::test
