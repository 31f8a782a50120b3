// plenix-robot-gen: writes (or checks) the description files of the nine humanoid types.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "tools/robot_gen/generate.hpp"

int main(int argc, char** argv) {
  namespace gen = plenix::tools::robot_gen;
  CLI::App app{"Generates the URDF and SRDF files of the humanoid robot types.", "plenix-robot-gen"};
  std::string data_dir;
  std::string dimensions;
  bool check = false;
  app.add_option("data_dir", data_dir, "Data directory that holds robots/humanoid/ (the project's data/)")
      ->required();
  app.add_option("--dimensions", dimensions,
                 "Table of dimensions (default: <data_dir>/robots/humanoid/dimensions.yaml)");
  app.add_flag("--check", check, "Only compare the files on disk with the generated ones");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the parse error; help returns 0, and any other parse error ends
    // with code 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    // Without --dimensions, the table is looked up inside the data directory.
    const std::filesystem::path table_path = dimensions.empty()
                                                 ? std::filesystem::path(data_dir) / gen::dimensions_relative_path()
                                                 : std::filesystem::path(dimensions);
    const auto files = gen::generate_all(gen::read_dimensions(table_path));
    if (check) {
      // Check mode writes nothing; stale files end with code 1, the same code as any exception
      // below.
      const auto stale = gen::stale_files(data_dir, files);
      for (const auto& path : stale) std::cerr << "out of date: " << path.string() << "\n";
      if (!stale.empty()) return 1;
      std::cout << "all " << files.size() << " generated files in " << data_dir << " are up to date\n";
      return 0;
    }
    gen::write_files(data_dir, files);
    for (const auto& file : files) std::cout << "wrote " << file.relative_path.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    // Any failure to read, generate or write ends here with code 1 and the message on stderr.
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
