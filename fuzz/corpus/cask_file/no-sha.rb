cask 'k' do
version '1.0'
url 'https://x/y'
end