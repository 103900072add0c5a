// quarvel: generates a program's plugin loader source from its zel.toml.
#include <cstdio>

#include "tools/common/flags.h"
#include "tools/quarvel/quarvel.h"

int main(int argc, char** argv) {
  const quarvel::Settings defaults;
  tools::Flags flags("quarvel", "",
                     {{"config", "", "zel.toml", "请输入配置文件路径"},
                      {"target", "", "zel.cpp", "请输入目标文件路径"},
                      {"header", "", defaults.loaderHeader, "loader header to include"},
                      {"namespace", "", defaults.loaderNamespace, "loader namespace"}});
  if (zel::Error err = flags.Parse(argc, argv)) {
    std::fputs(err.Text().c_str(), stderr);
    return 2;
  }
  quarvel::Settings settings = defaults;
  settings.loaderHeader = flags.Get("header");
  settings.loaderNamespace = flags.Get("namespace");
  if (zel::Error err = quarvel::Generate(flags.Get("config"), flags.Get("target"), settings)) {
    std::printf("Generate failed %s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}
