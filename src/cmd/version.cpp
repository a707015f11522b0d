// The version command: the release version, or for development builds the recorded revision.
#include "cmd/version.h"

#include "base/build_info.h"
#include "base/quote.h"
#include "cmd/io.h"

namespace corvane::cmd {

std::string cliVersion(std::string_view version, std::optional<std::string_view> recorded) {
  if (version != "dev") {
    return std::string(version);
  }
  if (recorded && !recorded->empty() && *recorded != "(devel)") {
    return std::string(*recorded);
  }
  return std::string(version);
}

std::string cliVersion() {
  std::string_view recorded = build::kModuleVersion;
  // The build records no revision (empty) when it saw no repository.
  return cliVersion(build::kVersion,
                    recorded.empty() ? std::nullopt : std::optional<std::string_view>(recorded));
}

std::string userAgent(std::string_view program) {
  return std::string(program) + "/" + cliVersion();
}

std::unique_ptr<cli::Command> newVersionCmd() {
  return cli::Command::New({
      .use = "version",
      .short_desc = "Print the CLI version",
      .args = cli::NoArgs(),
      .run = [](cli::Command&, const cli::Args&) -> Result<void> {
        return printResult("{\"version\":" + QuoteJSON(cliVersion()) + "}");
      },
  });
}

}  // namespace corvane::cmd
