namespace demo::twin {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.demo.twin", .components = {x::Component, MakeExtra()}});
}

}  // namespace demo::twin
