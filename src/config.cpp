#include "config.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "config_hint.h"
#include "platform/files/file_io.h"
#include "platform/system/console.h"
#include "platform/system/logger.h"
#include "platform/text/ascii.h"
#include "platform/text/format.h"
#include "platform/text/quote_text.h"
#include "platform/text/utf16.h"
#include "platform/text/yaml_reading.h"
#include "platform/text/yaml_scalar.h"
#include "settings.h"
#include "util.h"

namespace skinprofit {

const char* const configCandidateNames[13] = {
    "config.txt.json",  "config.txt.toml", "config.txt.yaml", "config.txt.yml",    "config.txt.properties",
    "config.txt.props", "config.txt.prop", "config.txt.hcl",  "config.txt.tfvars", "config.txt.dotenv",
    "config.txt.env",   "config.txt.ini",  "config.txt",
};

namespace {

namespace fs = std::filesystem;

// A configuration is a few lines. The YAML reader needs some 250 bytes of memory for every byte of
// nested flow text ("[[[[..."), so a larger file is refused before it is parsed (and a file that
// never ends, such as a link to a device, is not read forever).
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// A setting's value: a scalar's by the core schema; nothing (0 for every setting) for a missing
// key, a list or a mapping.
ScalarValue scalarValue(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsScalar()) return {};
    return resolveScalar(node.Tag(), node.Scalar());
}

// The hint for a value that read as a text (and so as 0) although it is meant as a number.
std::string numberHint(const YAML::Node& node) {
    if (scalarValue(node).kind != ScalarValue::Text) return {};
    return configNumberHint(node.Scalar(), node.Mark().line + 1).value_or("");
}

}  // namespace

std::string configTextFromBytes(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    if (bytes.starts_with("\xFF\xFE")) return utf8FromUtf16Bytes(std::string_view(bytes).substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf8FromUtf16Bytes(std::string_view(bytes).substr(2), true);
    return bytes;
}

ConfigLoad parseConfigText(const std::string& text) {
    Result<YAML::Node> root = readYamlMapping(text);
    if (!root) return Error{"While parsing config: " + root.error()};
    ConfigKeys keys;
    if (root->IsNull()) return keys;
    for (const auto& entry : *root) {
        if (!entry.first.IsScalar()) continue;
        // Of keys equal but for case, the first stays.
        keys.emplace(ascii::lower(entry.first.Scalar()), entry.second);
    }
    return keys;
}

const char* findConfigFile(const fs::path& dir) {
    for (const char* name : configCandidateNames) {
        std::error_code ec;
        auto status = fs::status(dir / name, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
        return name;
    }
    return nullptr;
}

ConfigLoad loadConfig(const fs::path& dir) {
    if (const char* name = findConfigFile(dir)) {
        fs::path path = dir / name;
        Result<std::string> bytes = readTextFile(path, kMaxConfigBytes + 1);
        if (!bytes) return Error{bytes.error()};
        if (bytes->size() > kMaxConfigBytes)
            return Error{"While parsing config: the file is larger than " + std::to_string(kMaxConfigBytes) +
                         " bytes"};
        const std::string text = configTextFromBytes(std::move(*bytes));
        ConfigLoad load = parseConfigText(text);
        if (load) return load;
        return Error{load.error() + configMistakeHint(text).value_or("")};
    }
    std::string notFound =
        "Config File " + quoteText("config.txt") + " Not Found in " + quoteText("[" + pathText(dir) + "]");
    // The user's own language after the reader's English line.
    notFound += "\n在文件夹“" + pathText(dir) +
                "”里没有找到配置文件config.txt：请把config.example.txt复制一份，改名为config.txt，"
                "填好卡价(exchangeRate)等设置后再运行程序";
    std::error_code ec;
    if (fs::is_regular_file(dir / "config.txt.txt", ec))
        notFound += "\n提示：" + doubledExtensionAdvice("config.txt");
    return Error{notFound};
}

std::optional<std::string> otherConfigFileLine(std::string_view name) {
    if (name == "config.txt") return std::nullopt;
    const std::string file(name);
    return format("读取的配置文件是%s而不是config.txt（%s优先）；要用config.txt的设置，请删掉或改名%s\n",
                  file.c_str(), file.c_str(), file.c_str());
}

std::string missingSettingHint(std::string_view fileName, std::string_view key, bool noKeys) {
    const std::string file(fileName), name(key);
    const std::string example = name == "exchangeRate" ? "exchangeRate: 7.1" : name + ": 3";
    if (noKeys)
        return format("\n提示：%s里没有任何设置（文件是空的或只有注释），缺少%s，请加上一行，例如：%s",
                      file.c_str(), name.c_str(), example.c_str());
    return format("\n提示：%s里没有%s这一项，请加上一行，例如：%s", file.c_str(), name.c_str(),
                  example.c_str());
}

double configFloat(const YAML::Node& node) {
    ScalarValue v = scalarValue(node);
    switch (v.kind) {
        case ScalarValue::Bool: return v.boolean ? 1 : 0;
        case ScalarValue::Int: return static_cast<double>(v.integer);
        case ScalarValue::Float: return v.number;
        case ScalarValue::Text: return floatFromText(v.text);
        case ScalarValue::Null: break;
    }
    return 0;
}

std::optional<std::string> configText(const YAML::Node& node) {
    if (!node.IsDefined() || node.IsNull()) return std::string();
    if (!node.IsScalar()) return std::nullopt;
    return node.Scalar();
}

std::int64_t configInteger(const YAML::Node& node) {
    ScalarValue v = scalarValue(node);
    switch (v.kind) {
        case ScalarValue::Bool: return v.boolean ? 1 : 0;
        case ScalarValue::Int: return v.integer;
        case ScalarValue::Float: {
            // Cut toward zero; what has no 64-bit integer value (NaN, infinities, too large) gives 0.
            double cut = std::trunc(v.number);
            if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return 0;
            return static_cast<std::int64_t>(cut);
        }
        case ScalarValue::Text: return integerFromText(v.text);
        case ScalarValue::Null: break;
    }
    return 0;
}

ConfigValueHints readConfig() {
    std::error_code ec;
    fs::path dir = fs::current_path(ec);
    if (ec) dir = ".";
    const char* fileName = findConfigFile(dir);
    if (fileName != nullptr) {
        if (std::optional<std::string> line = otherConfigFileLine(fileName)) print(*line);
    }
    ConfigLoad load = loadConfig(dir);
    if (!load) {
        logger.error().str("error", load.error()).msg("read config.txt error");
        print(format("解析配置文件出错: %s\n", load.error().c_str()));
        throw ImmediateExit{1};
    }
    auto value = [&](const char* key) {
        auto it = load->find(key);
        return it == load->end() ? YAML::Node() : it->second;
    };
    exchangeRate = configFloat(value("exchangerate"));
    interval = configInteger(value("interval"));
    httpProxy = configInteger(value("httpproxy"));
    // A key the file lacks reads as 0: the hint names the setting instead of leaving a bare 0.
    auto hint = [&](const char* key, std::string_view name) {
        if (load->find(key) == load->end())
            return missingSettingHint(fileName == nullptr ? "config.txt" : fileName, name, load->empty());
        return numberHint(value(key));
    };
    ConfigValueHints hints{.exchangeRate = hint("exchangerate", "exchangeRate"),
                           .interval = hint("interval", "interval"),
                           .walletCurrencyRefusal = {}};
    const std::optional<std::string> wallet = configText(value("walletcurrency"));
    Result<SteamCurrency> currency = judgeWalletSetting(wallet.value_or("(列表或映射)"));
    if (currency) {
        walletCurrency = *currency;
    } else {
        hints.walletCurrencyRefusal = currency.error();
    }
    return hints;
}

}  // namespace skinprofit
