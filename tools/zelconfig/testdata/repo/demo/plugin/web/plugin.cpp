namespace demo::web {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.demo.web", .components = {server::Component}});
}

}  // namespace demo::web
