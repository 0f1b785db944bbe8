// The environment source of the system proxy lookup, which every system has.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/net/proxy_lookup.h"

namespace skinprofit {

// The environment answers everywhere; the other sources only where the platform has them.
class EnvironmentProxyPlatform : public ProxyPlatform {
public:
    std::optional<std::string> environment(const char* name) override {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
    Result<std::optional<UserProxySettings>> userSettings() override {
        return std::optional<UserProxySettings>();
    }
    Result<std::optional<ProxySetting>> autoProxy(std::string_view, std::string_view) override {
        return std::optional<ProxySetting>();
    }
    Result<std::optional<ProxySetting>> machineDefault() override { return std::optional<ProxySetting>(); }
};

}  // namespace skinprofit
