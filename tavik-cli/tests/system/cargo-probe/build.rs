fn main() {
    cc::Build::new().file("src/probe.c").compile("probe");
}
