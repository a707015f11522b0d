// The `config` group: listing the saved instances and switching the current one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace corvane::cmd {

/// One row of the `config list` document.
struct item {
  std::string Name;      ///< "name": the instance name
  std::string BaseURL;   ///< "base_url": from the instance file; empty when it cannot be read
  bool Current = false;  ///< "current": Name equals the current instance name byte for byte
};

/// The `config list` document, compact: {"current":..,"instances":[{"name":..,"base_url":..,
/// "current":..},..]} with the JSON writer's escaping; an empty list is "[]". Cannot fail.
std::string encodeInstanceList(const std::string& current, const std::vector<item>& instances);

/// `config`: the group of list, use and current; run alone it shows its help.
std::unique_ptr<cli::Command> newConfigCmd();
/// `config list`: no arguments; prints the current instance name and every saved instance.
std::unique_ptr<cli::Command> newConfigListCmd();
/// `config use <instance>`: exactly one argument, a saved instance name, made current.
std::unique_ptr<cli::Command> newConfigUseCmd();
/// `config current`: no arguments; prints the current instance and its base URL.
std::unique_ptr<cli::Command> newConfigCurrentCmd();

}  // namespace corvane::cmd
