// zelconfig: regenerates a program's zel.toml from its plugin sources and
// brings the sources into line with the component-ID rule.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zel/result.h"

namespace zelconfig {

struct Settings {
  std::string root = ".";                  // the program's directory
  std::string plugin = "plugin";           // relative to root
  std::string config = "config/zel.toml";  // relative to root
  std::string mode = "SOURCE";
  // The repository: "" for the nearest directory at or above root that
  // holds the framework's directory. Package paths are relative to it.
  std::string repository;
  // Framework: its directory, namespace, ID prefix, and the plugins that
  // every program lists.
  std::string frameworkDir = "zelcbb";
  std::string frameworkNamespace = "zel";
  std::string frameworkIDPrefix = "go.zel.";
  std::vector<std::string> loaderPlugins = {"zelcbb/websocket"};
  // Component IDs that the system fixes outside the directory rule: kept
  // with their object names, never rewritten.
  std::vector<std::string> fixedIDs = {
      "go.corvane.devicediscovery.devicediscovery", "go.corvane.transport.websocket",
      "go.corvane.protocolhandler.http.ptz", "go.corvane.servicehandler.trellum.keyboard.tigger"};
  // New objects go before this object (the web server starts last).
  std::string lastObject = "protocolhandler.http.fiber.fiberserver";
  // Source formatter run on every rewritten file ({} to skip formatting).
  std::vector<std::string> formatter = {"clang-format", "-i", "--style=file"};
  // Log sink; defaults to standard error with the "[tool] " prefix.
  std::function<void(const std::string&)> log;
};

// Runs one mode; answers the run's error (the caller prints it and ends
// with status 1).
zel::Error Run(Settings settings);

}  // namespace zelconfig
