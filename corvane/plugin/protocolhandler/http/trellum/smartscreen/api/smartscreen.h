#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::smartscreen::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.smartscreen";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.smartscreen";

// Where the uploaded pictures are served, below the server root.
constexpr std::string_view StaticPicturePrefix = "static/smartscreen/staticpicture/";

}  // namespace corvane::protocolhandler::http::trellum::smartscreen::api
