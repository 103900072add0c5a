namespace demo::hw::test {
constexpr std::string_view ComponentID = "go.demo.test.only";
}
