# Spectrum of the hiss with silence in, per speed and formula.
load scripts . "/style.gp"
set output "hiss-spectrum.png"
set title "Hiss spectrum, silence in (power spectral density in 1/6-octave bands)"
set logscale x
set xrange [20:20000]
set xlabel "Frequency (Hz)"
set ylabel "Density (dBFS/Hz)"
set yrange [-175:-100]
set key bottom right maxrows 4 width 1
formulas = "Classic Hot Modern Vintage"
plot for [c=2:5] "hiss-spectrum.csv" using 1:c with lines lt (c-1) title "7.5 ips ".word(formulas, c-1), \
     for [c=6:9] "hiss-spectrum.csv" using 1:c with lines lt (c-5) dt 2 title "15 ips ".word(formulas, c-5)
