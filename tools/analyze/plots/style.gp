# Shared look of varnelo-analyze's plots: loaded by every NAME.gp, which runs in the folder of NAME.csv with
# the variable scripts naming this folder.
set terminal pngcairo size 900,500 noenhanced font "DejaVu Sans,10" linewidth 1.5
set datafile separator ","
set key autotitle columnhead
set grid xtics ytics mxtics lc rgb "#d0d0d0" lw 0.5
set border lc rgb "#404040"
set key top right box opaque
set linetype 1 lc rgb "#2c7180"
set linetype 2 lc rgb "#8e2626"
set linetype 3 lc rgb "#d08c1f"
set linetype 4 lc rgb "#5b5b5e"
set linetype 5 lc rgb "#6a9f3a"
set linetype 6 lc rgb "#7a4fa0"
set linetype 7 lc rgb "#c05a9a"
set linetype 8 lc rgb "#202020"
