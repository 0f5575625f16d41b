// Where standard error goes (log.txt in the data folder with three older
// generations, the console, or nowhere) and the banner line that names the build.
#pragma once

#include "settings/environment.h"

#include <string>

// Moves log.txt to log.1.txt, log.1.txt to log.2.txt and log.2.txt to
// log.3.txt, dropping the oldest; a step that fails is passed over.
void rotate_logs(const std::string& data_folder);

// Redirects standard error by the log setting. Never fails the start.
void open_log(const std::string& data_folder, bool log_on, const Environment& env);

// "Vorrath 4 Ostrel v1.0.0-rc1 (2026-12-10, <commit>; online zk4-online-27)"
void write_banner();

// The online protocol's name, which the banner shows.
extern const char kOnlineProtocol[];
