// The `auth` group: logging in to an instance, checking the saved credentials, logging out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/command.h"

namespace corvane::cmd {

/// `auth`: the group of login, status and logout; run alone it shows its help.
std::unique_ptr<cli::Command> newAuthCmd();
/// `auth login [instance]`: at most one argument; handler runAuthLogin.
std::unique_ptr<cli::Command> newAuthLoginCmd();
/// `auth status`: no arguments; verifies the resolved credentials and shows the user.
std::unique_ptr<cli::Command> newAuthStatusCmd();
/// `auth logout [instance]`: at most one argument; removes a saved instance.
std::unique_ptr<cli::Command> newAuthLogoutCmd();

/// Normalises the instance argument, obtains a key (readAPIKey), verifies it with the user
/// request, saves the instance and makes it current, then prints the login document. Fails
/// with the normalisation, key, store or print error, "authentication failed for <base URL>:
/// invalid API key" for a refused key, or "could not reach <base URL>: <cause>" (wrapped).
Result<void> runAuthLogin(cli::Command& command, const cli::Args& args);

/// The instance argument of login (internal): the positional argument when there is exactly
/// one (even empty), else --instance, else the default instance host.
std::string loginInstanceInput(const cli::Args& args);

/// The address of the instance's token page: `base_url` without trailing "/" followed by
/// "/personal-tokens?autoCreate=true&name=Corvane%20CLI".
std::string tokenPageAddress(std::string_view base_url);

/// The API key: piped on standard input (trimmed), else CORVANE_API_KEY (as set), else typed
/// at the hidden prompt after opening the token page, when standard input is a terminal.
/// Fails with the stdin read error, the prompt's error, or "no API key: pipe it via stdin or
/// set CORVANE_API_KEY".
Result<std::string> readAPIKey(std::string_view base_url);

/// Starts the system's browser opener with `address` and returns at once. Fails when the
/// opener cannot be started (for example when it is not installed).
Result<void> openBrowser(std::string_view address);

/// Writes `prompt` to standard error and reads one line from the terminal on standard input
/// with echo off; an interrupt or terminate signal meanwhile restores the terminal and ends
/// the process with 130. Returns the trimmed line. Fails with the terminal's or the read's
/// error ("EOF" at end of input) or "no API key provided" for an empty line.
Result<std::string> promptHidden(std::string_view prompt);

}  // namespace corvane::cmd
