extern "C" {
    fn tavik_probe(x: i32) -> i32;
}
pub fn probe(x: i32) -> i32 {
    unsafe { tavik_probe(x) }
}
