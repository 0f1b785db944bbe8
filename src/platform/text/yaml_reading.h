// Reading a YAML document whose top level is a mapping, more strictly than the YAML reader alone.
//
// The reader accepts some texts that YAML 1.2 forbids: raw control characters and bytes that are
// not UTF-8 (it drops or passes them), a quoted scalar that the end of the file cuts off (it ends
// the scalar there), a key given twice in one mapping (it keeps both), and a last line without
// ":" in a mapping (it takes the line for a key without a value: "port:7890" as the last line would
// quietly leave the setting "port" out). A user's typo or a broken save must not run with a garbled
// value, so these are refused like any other parse error.
#pragma once

#include <string>

#include <yaml-cpp/yaml.h>

#include "platform/result.h"

namespace skinprofit {

// The document's top level: a mapping, or a null node when the text holds no value (empty, only
// comments). Else the description of the fault: the reader's own ("yaml-cpp: error at line ..."),
// or "line L, column C: " and what the checks found, or that the top level is no mapping.
Result<YAML::Node> readYamlMapping(const std::string& text);

}  // namespace skinprofit
