// The addresses the help page shows. We run no public server: all of them sit
// under example.org, a domain reserved for documentation, until there is a real one.
#pragma once

namespace kelvarin::help_addresses {

// The sync server a user would run, in the sample feed link, the redirect and the domain line.
inline constexpr const char* serverDomain = "sync.example.org";
// The server's source repository, in the clone line.
inline constexpr const char* serverRepository = "https://git.example.org/vemra/vemra.git";

} // namespace kelvarin::help_addresses
