// The start-up step that reads the configuration and ends the run on its failures.
#include <string>

#include "app/sjis_literal.h"
#include "app/startup.h"
#include "console/screen.h"
#include "platform/exit_request.h"
#include "platform/system.h"

namespace tovik {

void ReportSyntaxError(int lineNumber) {
  ConWrite("tovik.cfg(" + std::to_string(lineNumber) + ") syntax error\n");
}

void LoadSettings(Configuration& config) {
  bool syntaxErrorSeen = false;
  auto noteSyntaxError = [&syntaxErrorSeen](int lineNumber, const std::string& tooLongKey) {
    ReportSyntaxError(lineNumber);
    if (!tooLongKey.empty()) {
      platform::WriteStderr(Sjis(("tovik:" + tooLongKey + "が長すぎます(" +
                                  std::to_string(kDialogValueMax) + "バイトまで)\n")
                                     .c_str()));
    }
    syntaxErrorSeen = true;
  };
  if (!ReadSettingsFile(config.settingsPath, config, noteSyntaxError)) {
    // "TOVIK.CFG が見つかりません"
    platform::WriteStderr(
        "TOVIK.CFG \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1");
    ConsoleCue();
    throw ExitRequest{1};
  }
  // Nothing of the screen or the keys has changed yet, so the run can end at once.
  if (syntaxErrorSeen) throw ExitRequest{255};
}

}  // namespace tovik
