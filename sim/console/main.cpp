// console_sim: a simulated console (FPGA and MCU board) on UDP for running
// the main program without the hardware.
//
//   console_sim --fpga 127.0.0.2 --mcu 127.0.0.3 --port 9000 --program 127.0.0.1:9001
//   [--control 127.0.0.1:9100] [--no-timecode]
//
// Commands (see Execute) are read from standard input, one per line, and from
// the optional control port (one command per datagram, answered in kind).
#include <boost/asio.hpp>
#include <boost/program_options.hpp>
#include <csignal>
#include <iostream>
#include <thread>

#include "sim/console/console_sim.h"

namespace {

namespace asio = boost::asio;
namespace po = boost::program_options;

bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port) {
  auto at = text.rfind(':');
  if (at == std::string::npos) return false;
  host = text.substr(0, at);
  port = static_cast<uint16_t>(std::stoul(text.substr(at + 1)));
  return true;
}

void ServeControl(sim::console::ConsoleSim& sim, asio::ip::udp::socket& socket) {
  std::vector<char> buf(2048);
  for (;;) {
    asio::ip::udp::endpoint from;
    boost::system::error_code ec;
    size_t n = socket.receive_from(asio::buffer(buf), from, 0, ec);
    if (ec) return;
    std::string answer = sim::console::Execute(sim, std::string(buf.data(), n)) + "\n";
    socket.send_to(asio::buffer(answer), from, 0, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::console::Options options;
  std::string program = "127.0.0.1:0", control;
  po::options_description desc("console_sim options");
  desc.add_options()("help", "this text")("fpga", po::value(&options.fpgaHost),
                                          "address the FPGA listens on (127.0.0.1)")(
      "mcu", po::value(&options.mcuHost), "address the MCU board listens on (127.0.0.1)")(
      "port", po::value(&options.port), "port of both (the program's sendPort)")(
      "program", po::value(&program), "host:port the program listens on (its listenPort)")(
      "control", po::value(&control), "host:port of the UDP control interface")(
      "no-timecode", "no time-code MCU answers");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n" << desc;
    return 2;
  }
  if (vm.count("help") != 0) {
    std::cout << desc;
    return 0;
  }
  options.timeCodeMcu = vm.count("no-timecode") == 0;
  if (!SplitHostPort(program, options.programHost, options.programPort)) {
    std::cerr << "--program wants host:port\n";
    return 2;
  }
  sim::console::ConsoleSim sim(options);
  if (zel::Error err = sim.Start()) {
    std::cerr << err.Text() << "\n";
    return 1;
  }
  std::cout << "console_sim: FPGA " << options.fpgaHost << ", MCU board " << options.mcuHost
            << " on port " << sim.Port() << ", replies to " << program << std::endl;

  asio::io_context io;
  std::unique_ptr<asio::ip::udp::socket> controlSocket;
  std::thread controlThread;
  if (!control.empty()) {
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(control, host, port)) {
      std::cerr << "--control wants host:port\n";
      return 2;
    }
    controlSocket = std::make_unique<asio::ip::udp::socket>(
        io, asio::ip::udp::endpoint(asio::ip::make_address(host), port));
    std::cout << "console_sim: control on " << host << ":" << controlSocket->local_endpoint().port()
              << std::endl;
    controlThread = std::thread([&] { ServeControl(sim, *controlSocket); });
  }

  for (std::string line; std::getline(std::cin, line);) {
    std::cout << sim::console::Execute(sim, line) << std::endl;
  }
  // Without a terminal (standard input closed) keep serving until a signal.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  if (controlSocket) {
    boost::system::error_code ec;
    controlSocket->shutdown(asio::socket_base::shutdown_both, ec);
    controlSocket->close(ec);
  }
  if (controlThread.joinable()) controlThread.detach();
  sim.Stop();
  return 0;
}
