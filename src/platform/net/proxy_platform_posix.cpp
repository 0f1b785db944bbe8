// The sources of the system proxy lookup on POSIX systems: only the environment.
#include "platform/net/proxy_platform.h"

namespace skinprofit {

ProxyPlatform& systemProxyPlatform() {
    static EnvironmentProxyPlatform platform;
    return platform;
}

}  // namespace skinprofit
